// The command-line tool `tobrisk`.
int main() { return 0; }
