// PEI foundation stand-in: filled in next.
