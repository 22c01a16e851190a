// Replaced as the application frame grows.
