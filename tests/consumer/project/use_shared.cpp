// A program that reaches the modules only through a shared library built on them.
void print_readings();

int main()
{
    print_readings();
    return 0;
}
