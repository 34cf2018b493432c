// The ofl-link program: the front end's run over the command line.
#include "ofl/errors.h"
#include "tools/ofl-link/linker.h"

int main(int argc, char** argv) {
  ofl_set_reporter_program_name(ofl_link::program);
  return ofl_link::run(argc, argv);
}
