// The trellan executable's entry routine.
int main(int, char**)
{
    return 0;
}
