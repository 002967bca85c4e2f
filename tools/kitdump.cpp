// Prints a kit file back as a manifest.
int main() { return 0; }
