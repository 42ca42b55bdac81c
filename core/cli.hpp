// The entry point of tarnvale-core / qv: picks the role from the arguments.
#pragma once

namespace cli {
int main(int argc, char** argv);
}
