// Velmor sandbox service.
