#include "shell/shell.h"

int main(int argc, char** argv)
{
    return kor_main(argc, argv);
}
