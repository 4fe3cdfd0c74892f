// Module entry: filled in next.
