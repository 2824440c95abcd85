# What a release says about itself besides its version (the project's):
# the copyright notice, which the module's records and its version resource
# carry, and the licence's name, which the resource carries.  LICENSE holds
# the licence itself.
set(TOVAN_COPYRIGHT_TEXT "Copyright (c) 2026 the tovanmod developers")
set(TOVAN_LICENCE_TEXT "MIT License (see LICENSE)")
