# The log file and the debug log.
