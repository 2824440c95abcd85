# What a release says about itself besides its version (the project's):
# the copyright notice, which the module's records and its version resource
# carry, and the licence's name, which the resource and tovanhost --version
# carry.  LICENSE holds the licence itself.  (No semicolons: they would
# split the texts where CMake passes them on as lists.)
set(TOVAN_COPYRIGHT_TEXT "Copyright (c) 2026 the tovanmod developers")
set(TOVAN_LICENCE_TEXT "MIT licence (see LICENSE)")
