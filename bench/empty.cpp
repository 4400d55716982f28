// The baseline of the start-up benchmark: an empty C++ program.
int main() { return 0; }
