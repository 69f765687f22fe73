// TFileError, an operating-system failure on a file, lives with the engine's other errors.
#pragma once

#include "core/shared/errors.h"
