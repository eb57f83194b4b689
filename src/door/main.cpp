// The program: the paging door.
int main() { return 0; }
