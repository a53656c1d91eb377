/*
 * Hands control to the sticky-notes program and returns its exit code.
 */
#include "program.hpp"

int main() { return vantrel::sticky::run_sticky_program(); }
