select
    id as customer_id,
    upper(name) as customer_name,
    email,
    country_code
from {{ source('raw', 'customers') }}
