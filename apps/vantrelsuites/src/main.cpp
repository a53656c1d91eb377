/*
 * Copies the arguments into strings and hands them to home_main.
 */
#include "command_line.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    return vantrel::home::home_main(args);
}
