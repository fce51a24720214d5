# Warnings for the project's own code only (JUCE's sources get their defaults).
add_library(kesta_warnings INTERFACE)
target_compile_options(kesta_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
