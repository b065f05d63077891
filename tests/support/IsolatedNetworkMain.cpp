/*
 * Replaces GoogleTest's main so each test binary first enters its own namespaces.
 */
#include "tests/support/IsolatedNetwork.h"

int main(int argc, char** argv) { return Quillnote::Testing::IsolatedNetwork::Main(argc, argv); }
