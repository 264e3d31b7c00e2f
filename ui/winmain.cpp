// The program's entry point: hands the arguments to main_program. A start-up
// failure ends the process with a non-zero status, so scripts can see it.
#include "core/main.h"

int main(int argc, char **argv)
{
    return main_program(argc, argv) < 0 ? 1 : 0;
}
