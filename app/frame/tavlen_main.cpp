// The program TAVLEN: the toolkit's entry point runs the one application object.
#include "app/frame/gormik_app.h"

wxIMPLEMENT_APP(GORMIKApp);
