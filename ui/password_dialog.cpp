// Stand-in for the password dialog, replaced by the password dialog itself: until then no
// dialog is shown, Unzip always goes on, and an encrypted member ends the extraction with
// "No password specified" because Password stays none.
#include "ui/ui.h"

char* Password = nullptr;

bool AskPassword(Window owner) {
    return true;
}
