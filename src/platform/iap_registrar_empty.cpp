// Stands in for the purchase built-ins' registrar until they exist.
void InitIAPFunctions() {}
