/*
 * Hands the command line's paths to the program and returns its result.
 */
#include "program.hpp"

int main(int argc, char** argv) { return vantrel::notes::run_notes_program(vantrel::notes::command_line_paths(argc, argv)); }
