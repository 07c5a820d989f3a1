#pragma once

#include "windowing/forms.h"

// The program's five windows.
enum class FormId : int { connection, tavisk_remote, xbox_ftp, xbox_status, Skin };
