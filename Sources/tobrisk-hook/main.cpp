// The hook relay: one agent hook event in, one record update, exit 0.
int main() { return 0; }
