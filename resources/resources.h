// The program's pictures, looked up by their resource names ("IDR_APP_ICON", ...).
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/iconbndl.h>

// An invalid bitmap or icon for a name that has no picture.
wxBitmap LoadBitmapResource(const char *name);
wxIcon LoadIconResource(const char *name);

// Every size a picture comes in (the program icon: 16, 32 and 48 pixels); empty for a
// name that has no picture.
wxIconBundle LoadIconBundleResource(const char *name);
