' Shared helpers
FUNCTION Total (a, b)
   Total = a + b
END FUNCTION
