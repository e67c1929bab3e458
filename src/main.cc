#include "common/open_file_limit.h"
#include "shell/app.h"

int main(int argc, char** argv) {
  // Each device's event stream on the LAN holds a socket.
  vanto::raise_open_file_limit();
  return vanto::build_and_run_app(argc, argv);
}
