// The entry point of tarnvale-core / qv: picks the role from the arguments.
#pragma once

namespace cli {
int main(int argc, char** argv);
}

namespace cli {
// The holder role: `hold --socket PATH` (arguments after the role word).
int hold(int argc, char** argv);
}
