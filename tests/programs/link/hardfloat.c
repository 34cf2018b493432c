// Passes floating-point arguments in VFP registers (hard-float calling
// convention), which soft-float objects cannot call.
float scale(float x, float by) { return x * by; }
