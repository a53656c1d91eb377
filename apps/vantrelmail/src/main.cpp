/*
 * Hands the arguments to run_mail_program and returns its exit code.
 */
#include "app/mail_program.hpp"

int main(int argc, char** argv) { return vantrel::mail::run_mail_program(argc, argv); }
