// Does nothing and exits with status 0, main's implicit result.
int main(){}
