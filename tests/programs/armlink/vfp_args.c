/* Built with the hard-float calling convention: its attributes say it
   passes floating-point arguments in VFP registers. */
float scale(float x) { return x * 2.0f; }
