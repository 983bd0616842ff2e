# Command-line options and directory utilities.
