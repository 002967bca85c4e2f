// Pieces shared by the kit tools.
