/*
 * Hands the command line to main_entry and returns its exit status.
 */
#include "main/entry.hpp"

int main(int argc, char** argv) { return mirelo::main_entry(argc, argv); }
