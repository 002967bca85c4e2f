// Builds a distribution from a manifest.
int main() { return 0; }
