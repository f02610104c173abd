#include "Pictrel.h"

int main(int argc, char** argv)
{
    CPictrelApp theApp;
    return theApp.Run(argc, argv);
}
