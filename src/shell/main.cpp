#include "shell/shell.h"

int kor_main(int argc, char** argv)
{
    return 0;
}
