#include "shell/app.h"

int main() { return vanto::build_and_run_app(); }
