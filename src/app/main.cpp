/*
 * Hands the process to the application class, whose result becomes the exit code.
 */
#include "app/qj_trovara_app.h"

int main(int argc, char **argv)
{
    return trovara::QJTrovaraApp::main(argc, argv);
}
