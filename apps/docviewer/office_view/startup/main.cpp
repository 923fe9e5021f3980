// The document viewer program VantelPagrin.
#include "apps/docviewer/office_view/startup/ViewerStartup.h"

int main(int argc, char** argv) { return docviewer::ViewerProcessMain(argc, argv); }
