// Memory-init core stand-in: filled in next.
