"""The conformance runner: machines, cells, the report and the command line."""
