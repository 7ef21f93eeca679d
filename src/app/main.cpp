#include "app/trovara_app.h"

int main(int argc, char **argv)
{
    return trovara::runTrovara(argc, argv);
}
