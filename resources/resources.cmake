# Placeholder until the catalogue generator lands: no generated sources yet.
set(PARVOK_GENERATED_SOURCES "")
