/* The stub's sections, for both mingw-w64 targets (PE32 and PE32+). Each section fills whole
   512-byte blocks of the file, so every section costs half a block of padding on average; the
   stub has four, against six in the linker's default layout:

     .text   code
     .rdata  read-only data, the configuration block and the import tables
     .bss    zero-filled data, no bytes of file
     .rsrc   the resources, last in the file and in memory, so that mksfx can rebuild them in
             place (cmake/stub/report.cmake checks it)

   The section names fix the protections (the PE writer sets them by name): .rdata is read-only.
   The loader makes the import address table writable itself while it binds the imports.

   Every input section must be placed here or discarded (--orphan-handling=error), so nothing
   lands in a section of its own unnoticed. */

SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
    /* No start-up code would run global constructors or destructors; report.cmake finds any
       in the link map here and refuses the stub. */
    KEEP (*(.ctors)) KEEP (*(.ctor)) KEEP (*(SORT_BY_NAME(.ctors.*)))
    KEEP (*(.dtors)) KEEP (*(.dtor)) KEEP (*(SORT_BY_NAME(.dtors.*)))
  }

  .rdata BLOCK(__section_alignment__) :
  {
    *(.rdata) *(SORT(.rdata$*))
    /* Initialised writable data: the configuration block (SfxConfig, in a section of its
       own) alone, which the program only reads: mksfx writes it into the file. Read-only
       here, it costs no section of its own. Anything else with an initial value must be const
       or start at zero: the assertion below refuses any other initialised data, which would
       sit in read-only memory and fault when written. */
    KEEP (*(.data$sfx_config))
    __other_data_start__ = .;
    *(.data) *(.data2) *(SORT(.data$*))
    __other_data_end__ = .;

    /* The import tables, as in the default layout. The linker finds the import directory by
       the symbols .idata$2 to .idata$6, which hold relative addresses. */
    . = ALIGN(4);
    ".idata$2" = . - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);   /* the end of the import list */
    ".idata$4" = . - __image_base__;
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    ".idata$5" = . - __image_base__;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    ".idata$6" = . - __image_base__;
    KEEP (SORT(*)(.idata$6))
    /* The DLL names, each in its import library's tail object (libuser32t.o). Every imported
       function has a .idata$7 of its own too, 4 bytes that only pull the library's head into
       the link; the loader never reads them, so they are discarded below (440 bytes). */
    KEEP (*:*t.o(.idata$7))
  }
  ASSERT (__other_data_end__ == __other_data_start__,
          "the stub has initialised writable data besides SfxConfig: make it const or zero-filled")

  .bss BLOCK(__section_alignment__) :
  {
    *(.bss) *(COMMON)
  }

  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc)) KEEP (*(.rsrc$*))
  }

  /DISCARD/ :
  {
    *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*) *(.debug$S) *(.debug$T) *(.debug$F) *(.idata$7)
  }
}
