# The standalone application's settings, install rules and desktop integration.
