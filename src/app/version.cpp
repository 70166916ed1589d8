/*
 * Defines the program's version text from the QS_PROGRAM_VERSION build macro.
 */
#include "app/version.h"

namespace qs {
const wchar_t* const ProgramVersion = QS_PROGRAM_VERSION;
}
