// Stands for a helper tool shipped inside a bundle.
int main() { return 0; }
