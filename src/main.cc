#include "shell/app.h"

int main(int argc, char** argv) { return vanto::build_and_run_app(argc, argv); }
